/*
 * Holds text values by value, and a font and a list of lines on the heap that the constructor
 * creates and the destructor deletes. Copying is deleted because two records with the same
 * pointers would free them twice.
 */
#pragma once
#include <QFont>
#include <QString>
#include <QStringList>

// Text panel and text shape. The record owns its font and memo lines.
struct structTextSettings {
    structTextSettings();
    ~structTextSettings();
    structTextSettings(const structTextSettings&) = delete;
    structTextSettings& operator=(const structTextSettings&) = delete;

    QString Text = QStringLiteral("Sample text");
    QFont* Font = nullptr;
    double Angle = 0.0;
    unsigned char Flip = 0;
    unsigned char Antialias = 1;
    unsigned char AutoRotate = 1;
    unsigned char Clockwise = 1;
    int ShapedMode = 0;
    double CharAngle = 0.0;
    int Border = 1;
    unsigned char BorderOn = 0;
    int MemoAlign = 0;
    unsigned char MemoBorder = 0;
    int CurveMode = 0;
    unsigned char CurveSpline = 0;
    unsigned char CurveClosed = 0;
    float CurveAF = 0.7f;
    QStringList* MemoLines = nullptr;
};
