/*
 * A blocking test client for HTTP/1.1 and WebSocket on plain IPv4 sockets. Connection owns one TCP
 * socket; its descriptor is -1 when the socket or connect failed, so later sends fail and reads
 * report a closed peer. Http opens a Connection of its own for each request, writes the request by
 * hand, reads until the peer closes or the limit passes, and hands the bytes to ParseReply, which
 * splits out the status, headers and body. WebSocketClient sends the upgrade request on its
 * Connection when it is built, keeps any unread bytes in buffer_, and TakeFrame peels complete
 * frames off the front of that buffer each time Next is called.
 */
#pragma once

// A small blocking HTTP/1.1 and WebSocket client on plain sockets, so that
// the tests say exactly which bytes go to the service, malformed ones
// included, and read exactly what comes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct HttpReply {
    // ParseReply also leaves 0 here when the text does not start with "HTTP/1.1 " or has no blank
    // line ending the head.
    int status = 0;                              // 0: no answer
    // ParseReply lowers the names, so look them up in lower case; a header that comes twice keeps
    // only its last value.
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // Takes a lower-case name, because the keys were lowered when the reply was parsed.
    bool Has(const std::string& name) const { return headers.count(name) > 0; }
    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

class Connection {
public:
    // `receiveBuffer`, when not 0, bounds what the system takes in for the
    // client before it reads (a client that does not read its answers).
    Connection(const std::string& host, int port, int receiveBuffer = 0) {
        // SOCK_CLOEXEC keeps the socket from being inherited by processes the tests start with
        // exec.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            // Set before connect, so the small buffer is in place from the start of the
            // connection.
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        // Only a dotted IPv4 literal works here; host names are not resolved.
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        // On failure the socket is closed at once and fd_ becomes -1, so Send returns false and
        // the destructor does not close it a second time.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open() const { return fd_ >= 0; }
    bool Send(const std::string& bytes) {
        // MSG_NOSIGNAL makes a send to a peer that has gone away return an error instead of
        // raising SIGPIPE in the test process; a partial send also counts as a failure.
        return fd_ >= 0 &&
               send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads what comes within `limit`; false when the peer closed (or reset).
    bool Receive(std::string& into, std::chrono::milliseconds limit) {
        // A poll that times out (or fails) returns true with nothing appended, meaning "nothing
        // yet"; only a recv of 0 bytes or an error means the peer is gone.
        pollfd waitFor{fd_, POLLIN, 0};
        if (poll(&waitFor, 1, int(limit.count())) <= 0) {
            return true;
        }
        char buffer[65536];
        // One recv per call, at most 64 KiB, so a large answer takes several calls.
        const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
        if (count <= 0) {
            return false;
        }
        into.append(buffer, std::size_t(count));
        return true;
    }
    // Everything until the peer closes or `limit` passes; `closed` tells which.
    std::string ReadToEnd(std::chrono::milliseconds limit, bool* closed = nullptr) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        bool open = true;
        // Waits in 50 ms slices so the deadline is checked often; with a limit of 5 s that is
        // about 100 polls. When the time runs out with the peer still open, closed is set to
        // false.
        while (open && std::chrono::steady_clock::now() < end) {
            open = Receive(text, std::chrono::milliseconds(50));
        }
        if (closed) {
            *closed = !open;
        }
        return text;
    }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

inline HttpReply ParseReply(const std::string& text) {
    HttpReply reply;
    const std::size_t headEnd = text.find("\r\n\r\n");
    // "HTTP/1.1 " must be a prefix (rfind from position 0), and the head must be finished;
    // otherwise the reply keeps status 0.
    if (text.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) {
        return reply;
    }
    // The three characters after the 9-character "HTTP/1.1 " prefix: "HTTP/1.1 404 Not Found"
    // gives 404.
    reply.status = std::stoi(text.substr(9, 3));
    // Skips the status line; each pass of the loop below takes one header line up to the next
    // CRLF.
    std::size_t line = text.find("\r\n") + 2;
    while (line < headEnd) {
        const std::size_t next = text.find("\r\n", line);
        const std::string header = text.substr(line, next - line);
        const std::size_t colon = header.find(':');
        std::string name = header.substr(0, colon);
        for (char& c : name) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        // The value starts at the first non-space after the colon; trailing spaces are kept.
        reply.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
        line = next + 2;
    }
    // Everything after the blank line, whatever Content-Length says; with pipelined answers the
    // caller cuts the text at the next "HTTP/1.1 " first.
    reply.body = text.substr(headEnd + 4);
    return reply;
}

// One request on a connection of its own, "Connection: close".
inline HttpReply Http(int port, const std::string& method, const std::string& target,
                      const std::vector<std::string>& headers = {}, const std::string& body = "",
                      const std::string& host = "127.0.0.1",
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Uses the default receive buffer, so only the server's answer size and the limit bound what
    // is read.
    Connection connection(host, port);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + ":" +
                          std::to_string(port) + "\r\nConnection: close\r\n";
    for (const std::string& header : headers) {
        request += header + "\r\n";
    }
    // A POST always carries a Content-Length, 0 when it has no body; other methods only send one
    // when they have a body.
    if (!body.empty() || method == "POST") {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    // A connection that failed makes Send return false, and the caller gets a reply with status 0.
    if (!connection.Send(request)) {
        return {};
    }
    // Reads until the service closes the connection, which "Connection: close" asks for, or until
    // the limit (20 s by default) passes.
    return ParseReply(connection.ReadToEnd(limit));
}

// A WebSocket client: the opening handshake, then the server's text frames.
class WebSocketClient {
public:
    WebSocketClient(int port, const std::string& target,
                    const std::vector<std::string>& headers = {},
                    const std::string& host = "127.0.0.1")
        : connection_(host, port) {
        // The key is sent as a fixed string; the test does not check the accept value the server
        // returns.
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" +
                              std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n";
        for (const std::string& header : headers) {
            request += header + "\r\n";
        }
        connection_.Send(request + "\r\n");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Reads for up to 10 s until the head of the answer is complete, stopping early if the
        // peer closes.
        while (buffer_.find("\r\n\r\n") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            if (!connection_.Receive(buffer_, std::chrono::milliseconds(50))) {
                break;
            }
        }
        const std::size_t headEnd = buffer_.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // Bytes after the head are copied into the body and also kept in buffer_: after a 101
            // they are already frames for Next to read.
            handshake_ = ParseReply(buffer_.substr(0, headEnd + 4));
            handshake_.body = buffer_.substr(headEnd + 4);
            buffer_.erase(0, headEnd + 4);
            if (handshake_.status != 101) {
                // For a refused upgrade it reads 500 ms more, so the error body is there for the
                // test to check.
                handshake_.body += connection_.ReadToEnd(std::chrono::milliseconds(500));
            }
        }
    }

    const HttpReply& Handshake() const { return handshake_; }

    // The next text message, or nothing within `limit` (or when closed).
    std::optional<std::string> Next(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Frames already buffered are handed out first, without waiting on the socket.
            if (std::optional<std::string> message = TakeFrame()) {
                return message;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            // The wait uses only what is left of the limit; a deadline that has passed or a closed
            // peer both yield nothing.
            if (left.count() <= 0 || !connection_.Receive(buffer_, left)) {
                return std::nullopt;
            }
        }
    }
    Connection& Raw() { return connection_; }

private:
    // Reads unmasked frames as the server sends them: the opcode is the low 4 bits of the first
    // byte and the length the low 7 bits of the second, with 126 meaning a 16-bit length in the
    // next two bytes. For example 0x81 0x05 followed by "hello" yields the text "hello". An
    // incomplete frame stays in the buffer until more bytes come.
    std::optional<std::string> TakeFrame() {
        for (;;) {
            if (buffer_.size() < 2) {
                return std::nullopt;
            }
            const auto opcode = static_cast<unsigned char>(buffer_[0]) & 0x0f;
            std::size_t length = static_cast<unsigned char>(buffer_[1]) & 0x7f;
            std::size_t header = 2;
            if (length == 126) {
                if (buffer_.size() < 4) {
                    return std::nullopt;
                }
                // Big-endian: bytes 0x01 0x00 give a length of 256.
                length = (std::size_t(static_cast<unsigned char>(buffer_[2])) << 8) |
                         static_cast<unsigned char>(buffer_[3]);
                header = 4;
            }
            if (buffer_.size() < header + length) {
                return std::nullopt;
            }
            std::string payload = buffer_.substr(header, length);
            buffer_.erase(0, header + length);
            // Text frames (opcode 1) are returned; other opcodes except close are dropped and the
            // loop tries the next frame.
            if (opcode == 1) {
                return payload;
            }
            // A close frame is consumed and reported as no message, the same result as a timeout.
            if (opcode == 8) {
                return std::nullopt;
            }
        }
    }

    Connection connection_;
    HttpReply handshake_;
    std::string buffer_;
};
