#pragma once

// The application's title, over its message boxes. It is not given to Qt as
// the application's display name: Qt would append that to the caption of
// every window ("QEL Tarvo v0.4 — QEL Tarvo").
inline constexpr char kApplicationTitle[] = "QEL Tarvo";
