#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A file that holds a secret (the API token, the archive's password): read
// only when no one but its owner can read it, so that a mistake in its mode
// shows at start instead of leaking the secret to every local user.
namespace SecretFile {

// The first line, without its line end and surrounding blanks. Null and
// `error` set when the file cannot be read, is group- or world-accessible,
// or holds no secret.
std::optional<QByteArray> read(const QString& path, QString* error);

}  // namespace SecretFile
