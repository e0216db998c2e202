#pragma once
#include <QString>

// The header of one user preset file: what the file lists show and the kind of
// preset it holds. "?" stands for a text that could not be read.
struct xmlUserDefData {
    QString Description = QStringLiteral("?");
    QString ClassName = QStringLiteral("?");
};
