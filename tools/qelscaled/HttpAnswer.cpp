/*
 * Builds error answers: a JSON body through ApiJson, plus the header that 401 and 405 answers
 * need.
 */
#include "HttpAnswer.h"

#include "ApiJson.h"

HttpAnswer HttpAnswer::error(int status, const QString& code, const QString& message) {
    HttpAnswer answer{status, ApiJson::error(code, message), "application/json", {}};
    if (status == 401) {
        answer.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer"));
    }
    return answer;
}

HttpAnswer HttpAnswer::wrongMethod(const char* allowed) {
    // The message names the same methods as Allow, for example "this route takes GET".
    HttpAnswer answer = error(405, QStringLiteral("bad-request"),
                              QStringLiteral("this route takes %1").arg(QLatin1String(allowed)));
    answer.headers.append(std::pair<QByteArray, QByteArray>("Allow", allowed));
    return answer;
}
