#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

// What every fuzz target shares: the process set up once, the input as bytes, a data folder
// emptied for each input and the checks a target makes of the outcome.
namespace Fuzz {

// The start of every target: the input as bytes, in a process set up once with a Qt core
// application (no event loop runs) and no log output, which would cost more than the parsing.
QByteArray input(const std::uint8_t* data, std::size_t size);

// A failed check: prints the reason and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char* what);
inline void require(bool holds, const char* what) {
    if (!holds)
        fail(what);
}

// The process's own data folder, emptied anew for each input.
class DataFolder {
public:
    DataFolder();
    // The folder holding one file, `name`, with `content`.
    DataFolder(const QString& name, const QByteArray& content);
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return path_ + QLatin1Char('/') + name; }
    void write(const QString& name, const QByteArray& content) const;
    QByteArray read(const QString& name) const;
    bool exists(const QString& name) const;
    // Names in the folder that begin with `prefix`.
    QStringList namesStartingWith(const QString& prefix) const;

private:
    QString path_;
};

// A store file that did not decode must be kept: moved aside whole as
// "NAME.unreadable-<stamp>", or left where it is, never overwritten.
void requireKeptWhole(const DataFolder& folder, const QString& name, const QByteArray& content);

}  // namespace Fuzz
