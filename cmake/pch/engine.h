// The engines' common headers: the standard library and OpenCV's core and image processing. No Qt.
#pragma once
#include "std.h"
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
