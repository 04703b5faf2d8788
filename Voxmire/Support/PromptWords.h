#pragma once

#include <QString>
#include <QStringList>

// Splits a text into lower-case words: runs of letters, marks and digits; everything else
// (spaces, punctuation, apostrophes, hyphens, symbols) separates. Order and repeats kept.
QStringList promptWords(const QString& text);
