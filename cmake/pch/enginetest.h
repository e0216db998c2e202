// Engine tests: no Qt; the engine's headers and GoogleTest.
#pragma once
#include "engine.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
