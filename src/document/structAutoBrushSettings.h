/*
 * Holds the options of automatic brushing as plain values with in-class defaults, so a new record
 * is complete without any setup call. It carries no lock and no change signal, so whoever shares
 * one record between threads has to order the reads and writes.
 */
#pragma once
#include "vcl/TColor.h"

// Automatic brushing: written by its panel, read by the shape and its worker thread.
struct structAutoBrushSettings {
    int Mode = 1;
    int SeedWindow = 10;
    int SeedMethod = 0;
    unsigned char ShuffleSeed = 0;
    unsigned char UpdateInput = 0;
    unsigned char Watch = 0;
    int StrokeMasking = 0;
    unsigned char CopyToAssMask = 0;
    unsigned char FillCanvas = 0;
    TColor ColorFill = 0;
    unsigned char BlendDirect = 1;
    unsigned char ArithDirect = 1;
    int LineDither = 0;
    int LineDitherPercentage = 10;
    int RadarScan = 0;
    unsigned char RadarScanSuc = 0;
    int RadarScanMaxStep = 3;
    unsigned char RadarScanSpline = 0;
    int Curvature = 100;
    int MomentColorTolerance = 24;
    int MomentStrokesOption = 0;
    unsigned char MomentLogFall = 0;
    int ContourMinPts = 2;
    int ContourRetMode = 1;
    int ContourAppMode = 0;
    unsigned char ContourMouseColor = 0;
    int MultiMode = 0;
    int MultiSteps = 2;
    int MultiSizeDecr = 60;
    int MultiLengthDecr = 60;
    int MultiColorError = 30;
    int MultiDistanceMode = 0;
    // With BlendDirect and ArithDirect one of three byte fields that start at 1; the others start
    // at 0.
    unsigned char SelOutsideSkip = 1;
};
