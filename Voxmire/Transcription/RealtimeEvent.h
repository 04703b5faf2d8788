#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "Support/Result.h"

// One event received from the realtime transcription service, decoded from the bytes of a
// websocket text message. Decoding is a pure function: no socket or event loop is needed.
struct RealtimeEvent {
    enum class Type {
        committed,  // "input_audio_buffer.committed"
        completed,  // "conversation.item.input_audio_transcription.completed"
        error,      // "error"
        other,      // any other type: ignored by both sockets
    };
    Type type = Type::other;
    std::optional<QString> itemId;      // a string "item_id", when present
    std::optional<QString> transcript;  // a string "transcript", untrimmed, when present
    QString errorMessage;               // error: "error" → "message", else "unknown"

    // The text of a failure reported by the service.
    QString serverReason() const { return QStringLiteral("server: ") + errorMessage; }

    // Decodes UTF-8 JSON text; fails (with why, for logs) when the text is not a JSON object
    // with a string "type".
    static Result<RealtimeEvent, QString> decode(const QByteArray& bytes);
};

// The exact texts of the three events the client sends.
namespace RealtimeFrames {
// One append carrying one chunk of PCM16 audio (24 kHz mono little-endian), base64 encoded.
QString append(const QByteArray& pcm16);
QString commit();
QString clear();
}  // namespace RealtimeFrames
