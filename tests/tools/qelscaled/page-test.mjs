// Opens the service's page in headless Chromium, reads the weight it shows,
// presses tare and waits for the page to report it done.
// Usage: node page-test.mjs CHROMIUM URL PROFILE_DIR
import puppeteer from "puppeteer-core";

const [chromium, url, profile] = process.argv.slice(2);
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--no-first-run",
         `--user-data-dir=${profile}`],
});
try {
  const page = await browser.newPage();
  // The page forbids eval, which puppeteer's waiting uses.
  await page.setBypassCSP(true);
  page.on("console", (message) => console.log(`page: ${message.text()}`));
  page.on("pageerror", (error) => console.log(`page error: ${error.message}`));
  await page.goto(url, { waitUntil: "load", timeout: 20000 });
  await page.waitForFunction(
      () => document.querySelector(".scale .weight")?.textContent.includes("kg"), { timeout: 20000 });
  const weight = await page.$eval(".scale .weight", (element) => element.textContent);
  const stable = await page.$eval(".scale .mark", (element) => element.dataset.stable);
  const state = await page.$eval(".scale .state", (element) => element.dataset.state);
  console.log(`weight ${weight}; stable ${stable}; state ${state}`);
  if (!/^2[.,]5 kg$/.test(weight) || stable !== "true" || state !== "ready") {
    throw new Error(`the page shows weight '${weight}', stable ${stable}, state ${state}`);
  }
  await page.click(".scale .tare");
  await page.waitForFunction(
      () => document.querySelector(".scale .message")?.textContent.length > 0, { timeout: 10000 });
  const message = await page.$eval(".scale .message", (element) => element.textContent);
  console.log(`after tare: ${message}`);
  await page.waitForFunction(
      () => /^0 kg$/.test(document.querySelector(".scale .weight")?.textContent), { timeout: 10000 });
  console.log("the page shows the tared weight");
} finally {
  await browser.close();
}
