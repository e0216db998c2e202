#pragma once
#include <QString>
#include <stdexcept>

// Raised by the XML document and the preset readers: a missing or malformed
// file, a missing element that a reader cannot do without, a file that cannot
// be written. The caller decides what to show.
class EXMLError : public std::runtime_error {
public:
    explicit EXMLError(const QString& message);
    QString Message() const;
};
