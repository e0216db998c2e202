#pragma once
#include "vcl/TShiftState.h"
#include <Qt>
#include <functional>

class QObject;

// Event properties of the own controls. An empty function means no handler.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y)>;
