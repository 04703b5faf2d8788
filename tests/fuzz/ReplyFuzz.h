#pragma once

#include <QList>
#include <array>

#include "Backend/BackendRequest.h"
#include "fuzz/FuzzSupport.h"

namespace Fuzz {

// A backend answer made of the input (taken as Fuzz::input takes it): the first byte picks
// the HTTP status, header lines ("name: value") may follow up to a blank line, and the rest
// is the body. No blank line: all of the rest is the body.
inline BackendReply reply(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array statuses{200, 201, 204, 400, 401, 403, 404, 409,
                                         413, 422, 429, 500, 502, 503, 504, 302};
    QByteArray rest = input(data, size);
    BackendReply answer;
    answer.kind = BackendReply::Kind::answered;
    if (rest.isEmpty())
        return answer;
    answer.status = statuses[std::uint8_t(rest[0]) % statuses.size()];
    rest.remove(0, 1);
    const qsizetype blank = rest.indexOf("\n\n");
    if (blank >= 0) {
        for (const QByteArray& line : rest.left(blank).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                answer.headers.insert(line.left(colon).trimmed().toLower(),
                                      line.mid(colon + 1).trimmed());
        }
        rest = rest.mid(blank + 2);
    }
    answer.body = rest;
    return answer;
}

}  // namespace Fuzz
