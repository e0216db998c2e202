#pragma once
#include <QString>
#include <stdexcept>

// A failing drawing-library status turned into an exception. The message is
// the standard text of the status; statuses outside the known table give an
// empty message.
class EGDIPlusError : public std::runtime_error {
public:
    explicit EGDIPlusError(int status);

    int Status() const { return m_status; }
    QString Message() const { return QString::fromUtf8(what()); }

    // The standard text of a status (0-20), empty for any other value.
    static const char* StatusText(int status);

private:
    int m_status;
};

// Raises EGDIPlusError when status is not 0.
void GDPCheck(int status);
