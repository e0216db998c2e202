#pragma once
#include <QString>

class TIEBitmap;

// Nozzle form and image nozzle action. The record owns both bitmaps.
struct structNozzleSettings {
    structNozzleSettings();
    ~structNozzleSettings();
    structNozzleSettings(const structNozzleSettings&) = delete;
    structNozzleSettings& operator=(const structNozzleSettings&) = delete;

    QString Name;
    QString FileName;
    QString Description;
    TIEBitmap* SourceBitmap = nullptr;    // a new empty bitmap
    TIEBitmap* ResizedBitmap = nullptr;   // made by the nozzle action
    int Step = 20;
    int Capacity = 100;
    int Scale = 100;                      // percent
    int Size = 80;
    int CellNumber = 1;
    int Rows = 0;                         // the nozzle image's "Vertical" cell count
    int Columns = 0;                      // its "Horizontal" cell count
    int PaintingStyle = 0;
    int ResampleFilter = 9;
    int Blend = 0;
    unsigned char Valid = 0;
    unsigned char UseScale = 1;
};
