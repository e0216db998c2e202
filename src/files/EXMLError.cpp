/*
 * Stores the message as UTF-8 and converts it back for Message.
 */
#include "EXMLError.h"

EXMLError::EXMLError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString EXMLError::Message() const { return QString::fromStdString(what()); }
