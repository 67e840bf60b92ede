/*
 * Owns the scale library object for one run. prepare checks that the connection can be tried: a
 * USB converter must be listed, and an Ethernet host name is turned into an address by
 * ipv4AddressOf. open then applies the settings, connects, and sets the Ethernet module's serial
 * side. answered sends commands through a TransferRecovery made on first use. Failures come back
 * as ExitCode values with a text in `message`, which uses the library's last error when it gives
 * one.
 */
#include "ScaleSession.h"

#include <exception>

#include "ConnectionTarget.h"
#include "ExitCode.h"
#include "LibraryText.h"
#include "TransferRecovery.h"

ScaleSession::ScaleSession() : scale_(GetVESKScaleInstance()) {}

ScaleSession::~ScaleSession() {
    // GetVESKScaleInstance may give null. Otherwise the three calls run in this order whether or
    // not a connection was opened.
    if (scale_ != nullptr) {
        device()->StopListener();
        device()->Disconnect();
        device()->Release();
    }
}

QString ScaleSession::parameter(const char* key) const {
    return fromLibraryText(device()->GetParameter(key));
}

int ScaleSession::prepare(const ScaleConnection& connection, QString* message) {
    // Stored before any check, so connection() and the error texts see the command line's values
    // even on failure; the Ethernet branch then overwrites host with its address.
    connection_ = connection;
    if (scale_ == nullptr) {
        *message = QStringLiteral("the QELScale library could not create its scale object");
        return ExitCode::kNoConnection;
    }
    switch (connection.kind) {
        case ScaleConnection::Kind::Usb:
            device()->SetConnectionKind(qelscale::kConnectionUsb);
            return checkUsb(message);
        case ScaleConnection::Kind::Ethernet:
            // An empty result means the name could not be resolved; the message uses `connection`,
            // which still holds the name.
            connection_.host = ipv4AddressOf(connection.host);
            if (connection_.host.isEmpty()) {
                *message = QStringLiteral("could not connect to %1: the host name is not known")
                               .arg(connection.displayName());
                return ExitCode::kNoConnection;
            }
            return ExitCode::kSuccess;
        case ScaleConnection::Kind::Serial:
        case ScaleConnection::Kind::None:
            break;
    }
    // Serial and None need no preparation here.
    return ExitCode::kSuccess;
}

int ScaleSession::open(const ScaleConnection& connection, QString* message) {
    const int prepared = prepare(connection, message);
    if (prepared != ExitCode::kSuccess) {
        return prepared;
    }
    // For Ethernet, prepare has already put the resolved address in place of the host name, so
    // applyTo gets the address.
    if (!connection_.applyTo(*device())) {
        *message =
            QStringLiteral("%1: the library refused these settings").arg(connection_.displayName());
        return ExitCode::kNoConnection;
    }
    const int opened = connect(message);
    if (opened != ExitCode::kSuccess) {
        return opened;
    }
    // The Ethernet module's serial side is set over its service channel,
    // which exists only while the connection is open.
    if (!connection_.applyAfterConnect(*device())) {
        *message = QStringLiteral("the Ethernet module refused --baud %1 --parity %2")
                       .arg(connection_.lineBaud(), connection_.lineParity());
        return ExitCode::kFailed;
    }
    return ExitCode::kSuccess;
}

bool ScaleSession::answered(const std::function<bool()>& command) {
    if (!recovery_) {
        // The same TransferRecovery then serves every later command of this session.
        recovery_ = std::make_unique<TransferRecovery>(*device(), connection_);
    }
    return recovery_->run(command);
}

int ScaleSession::checkUsb(QString* message) {
    // "?" means no converter list: no D2XX library or no converter attached.
    bool counted = false;
    const int count = parameter("count").toInt(&counted);
    // A non-numeric answer such as "?" leaves counted false. Otherwise, with a count of 2,
    // usbDevice 2 passes and usbDevice 3 fails.
    if (counted && connection_.usbDevice <= count) {
        return ExitCode::kSuccess;
    }
    // The message gives the library's own reason first, then the number of converters found, and
    // only when no count came back does it point to the D2XX library.
    const QString reason = failureReason();
    *message = QStringLiteral("could not connect to %1: %2")
                   .arg(connection_.displayName(),
                        !reason.isEmpty() ? reason
                        : counted         ? QStringLiteral("%1 converter(s) found").arg(count)
                                          : QStringLiteral("no FTDI converter found (is the D2XX "
                                                                   "library libftd2xx installed?)"));
    return ExitCode::kNoConnection;
}

int ScaleSession::connect(QString* message) {
    if (device()->Connect()) {
        return ExitCode::kSuccess;
    }
    // The library's reason names the port or address itself.
    const QString reason = failureReason();
    *message = reason.isEmpty() ? QStringLiteral(
                                      "could not connect to %1: the connection could "
                                      "not be opened")
                                      .arg(connection_.displayName())
                                : QStringLiteral("could not connect: %1").arg(reason);
    return ExitCode::kNoConnection;
}

// The library keeps the reason of its last failure under "error" as
// "<code>: <port or address>: <reason>"; a library without that key answers
// nothing.
QString ScaleSession::failureReason() const {
    // Trimmed so that a blank answer counts as no reason.
    return parameter("error").trimmed();
}
