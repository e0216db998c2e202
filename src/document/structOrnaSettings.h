/*
 * Groups plain ornament values with in-class defaults, so a new record is complete without a
 * constructor and copies member by member.
 */
#pragma once
#include <QString>

// Ornament form and ornament action, L-systems included.
struct structOrnaSettings {
    int Mode = 0;                 // ornament type 0-13
    int ImageCenter = 0;
    int CenterX = 0;
    int CenterY = 0;
    double AngleMirror = 45.0;
    double AngleRepeat = 45.0;
    unsigned char AutoReps = 1;
    int ManualReps = 3;
    int TilesIS = 0;
    int TilesX = 3;
    int TilesY = 3;
    unsigned char BrushCurrent = 1;
    QString BrushPattern = QStringLiteral("1,2");
    // Index 0 is not a direction, so a loop over the directions runs from 1 to 8.
    unsigned char Cells[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};   // 0 the centre cell, 1-8 the directions
    int CellSpacing = 30;
    int CellRandom = 0;
    int CellRotate = 0;
    int Iterations = 3;
    // Starts as a null string.
    QString Grammar;              // L-system grammar
    int Length = 10;
    float LengthFactor = 1.0f;
    float WidthFactor = 1.0f;
    float CapacityFactor = 1.0f;
    float RandAngle = 0.0f;
    float LaiFactor = 0.0f;
    float RaiFactor = 0.0f;
};
