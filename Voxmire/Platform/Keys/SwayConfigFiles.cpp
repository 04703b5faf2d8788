#include "Platform/Keys/SwayConfigFiles.h"

#include <fnmatch.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "Support/Result.h"

namespace {

struct Expansion {
    QSet<QString> included;  // canonical paths: sway takes each file in once
    int count = 0;
    QDeadlineTimer deadline;
    // The first reason a part could not be followed; empty while none.
    QString unfollowed;

    // Notes `why`, and stands for the text of the part left out.
    QString leftOut(const QString& why) {
        if (unfollowed.isEmpty())
            unfollowed = why;
        return {};
    }
};

const QString tooLong = QStringLiteral("reading it took too long");

QString expandText(const QString& text, const std::optional<QString>& folder, int depth,
                   Expansion& expansion);

// `~` and environment variables, which sway's word expansion puts in.
QString expandWords(QString pattern) {
    if (pattern == u"~" || pattern.startsWith(u"~/"))
        pattern.replace(0, 1, QDir::homePath());
    static const QRegularExpression variable(QStringLiteral(R"(\$\{(\w+)\}|\$(\w+))"));
    QString expanded;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : variable.globalMatch(pattern)) {
        const QString name = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
        expanded += pattern.mid(from, match.capturedStart() - from) +
                    qEnvironmentVariable(name.toUtf8().constData());
        from = match.capturedEnd();
    }
    return expanded + pattern.mid(from);
}

// A folder name taken literally inside a glob pattern.
QString globEscaped(QString folder) {
    static const QRegularExpression special(QStringLiteral(R"(([*?\[\\]))"));
    return folder.replace(special, QStringLiteral(R"(\\1)"));
}

// Whether a part of a glob pattern holds a wildcard that is not escaped.
bool hasWildcard(const QString& part) {
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] == u'\\')
            ++i;
        else if (part[i] == u'*' || part[i] == u'?' || part[i] == u'[')
            return true;
    }
    return false;
}

QString unescaped(const QString& part) {
    QString literal;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] == u'\\' && i + 1 < part.size())
            ++i;
        literal += part[i];
    }
    return literal;
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The entries of `folder` that `part` matches, as glob(3) matches them (a leading dot only by
// a dot); none once more than `room` entries were looked at or the deadline passed.
std::optional<QStringList> matchesIn(const QString& folder, const QString& part, int& room,
                                     const QDeadlineTimer& deadline) {
    const QByteArray pattern = QFile::encodeName(part);
    QStringList found;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString name = QFileInfo(entries.next()).fileName();
        if (--room < 0 || deadline.hasExpired())
            return std::nullopt;
        if (fnmatch(pattern.constData(), QFile::encodeName(name).constData(), FNM_PERIOD) == 0)
            found << joined(folder, name);
    }
    return found;
}

// The paths an absolute glob pattern matches, sorted. One level at a time, so that a broad
// pattern ("/*/*/*/*") fails at the bound rather than listing the whole tree first.
Result<QStringList, QString> matches(const QString& pattern, const QDeadlineTimer& deadline) {
    QStringList paths{QStringLiteral("/")};
    // Each path comes from an entry looked at, so this bounds every level's list too.
    int room = SwayConfigFiles::largestListed;
    for (const QString& part : pattern.split(u'/', Qt::SkipEmptyParts)) {
        QStringList next;
        for (const QString& path : std::as_const(paths)) {
            if (!hasWildcard(part)) {
                next << joined(path, unescaped(part));
                continue;
            }
            const std::optional<QStringList> found = matchesIn(path, part, room, deadline);
            if (!found && deadline.hasExpired())
                return fail(tooLong);
            if (!found)
                return fail(QStringLiteral("include %1 names too many files").arg(pattern));
            next += *found;
        }
        next.sort();
        paths = std::move(next);
    }
    return paths;
}

// A file that is gone, or not a file, is skipped, as sway skips it.
QString includeFile(const QString& path, int depth, Expansion& expansion) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (expansion.deadline.hasExpired())
        return expansion.leftOut(tooLong);
    if (canonical.isEmpty() || !info.isFile() || expansion.included.contains(canonical))
        return QString();
    if (depth > SwayConfigFiles::largestDepth || ++expansion.count > SwayConfigFiles::largestCount)
        return expansion.leftOut(
            QStringLiteral("its includes nest too deep or name too many files"));
    expansion.included.insert(canonical);
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly) || file.size() > SwayConfigFiles::largestFile)
        return expansion.leftOut(QStringLiteral("%1 cannot be read").arg(path));
    return expandText(QString::fromUtf8(file.readAll()), QFileInfo(canonical).absolutePath(), depth,
                      expansion);
}

// The files one `include` names, expanded; `folder` holds the including file.
QString includeLine(QString pattern, const std::optional<QString>& folder, int depth,
                    Expansion& expansion) {
    if (pattern.size() >= 2 && (pattern.startsWith(u'"') || pattern.startsWith(u'\'')) &&
        pattern.endsWith(pattern.front()))
        pattern = pattern.mid(1, pattern.size() - 2);
    pattern = expandWords(pattern);
    if (QDir::isRelativePath(pattern)) {
        if (!folder)
            return expansion.leftOut(QStringLiteral("the folder of its main file is unknown"));
        pattern = globEscaped(*folder) + QLatin1Char('/') + pattern;
    }
    const Result<QStringList, QString> paths = matches(pattern, expansion.deadline);
    if (!paths)
        return expansion.leftOut(paths.error());
    QStringList texts;
    for (const QString& path : paths.value())
        texts << includeFile(path, depth + 1, expansion);
    return texts.join(QLatin1Char('\n'));
}

QString expandText(const QString& text, const std::optional<QString>& folder, int depth,
                   Expansion& expansion) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("include")) || trimmed.size() < 9 ||
            !trimmed.at(7).isSpace())
            continue;
        line = includeLine(trimmed.mid(8).trimmed(), folder, depth, expansion);
    }
    return lines.join(QLatin1Char('\n'));
}

// Sway's `--config` (or `-c`) argument, as sway resolves it.
std::optional<QString> configArgument(pid_t compositor) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(compositor));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> arguments = file.readAll().split('\0');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString path;
        if ((arguments[i] == "-c" || arguments[i] == "--config") && i + 1 < arguments.size())
            path = QFile::decodeName(arguments[i + 1]);
        else if (arguments[i].startsWith("--config="))
            path = QFile::decodeName(arguments[i].mid(9));
        if (path.isEmpty())
            continue;
        const QString cwd =
            QFileInfo(QStringLiteral("/proc/%1/cwd").arg(compositor)).symLinkTarget();
        return QDir(cwd).absoluteFilePath(path);
    }
    return std::nullopt;
}

}  // namespace

SwayConfigFiles::Expanded SwayConfigFiles::expand(const QString& text,
                                                  const std::optional<QString>& path,
                                                  QDeadlineTimer deadline) {
    Expansion expansion;
    expansion.deadline = deadline;
    std::optional<QString> folder;
    if (path) {
        expansion.included.insert(QFileInfo(*path).canonicalFilePath());
        folder = QFileInfo(*path).absolutePath();
    }
    QString expanded = expandText(text, folder, 0, expansion);
    return {std::move(expanded), std::move(expansion.unfollowed)};
}

std::optional<QString> SwayConfigFiles::locate(pid_t compositor, const QString& text) {
    if (std::optional<QString> given = configArgument(compositor))
        return given;
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = home + QStringLiteral("/.config");
    // Sway's own order of places.
    const QStringList places = {
        home + QStringLiteral("/.sway/config"), configHome + QStringLiteral("/sway/config"),
        home + QStringLiteral("/.i3/config"),   configHome + QStringLiteral("/i3/config"),
        QStringLiteral("/etc/sway/config"),     QStringLiteral("/etc/i3/config")};
    for (const QString& place : places) {
        QFile file(place);
        if (file.open(QIODevice::ReadOnly) && file.size() <= largestFile &&
            QString::fromUtf8(file.readAll()) == text)
            return place;
    }
    return std::nullopt;
}
