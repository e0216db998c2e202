#pragma once
#include "vcl/TShiftState.h"
#include <Qt>
#include <functional>

class QObject;

// Event properties of the own controls. An empty function means no handler.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button, TShiftState Shift, int X, int Y)>;

// Where a control or a docked form sits in its parent: stretched along the
// top, bottom, left or right edge, over the whole client area, or where it
// was placed (alNone).
enum TAlign : int { alNone = 0, alTop = 1, alBottom = 2, alLeft = 3, alRight = 4, alClient = 5 };
