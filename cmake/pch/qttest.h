// Widget tests: the program's Qt headers, QTest and GoogleTest.
#pragma once
#include "qt.h"
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
