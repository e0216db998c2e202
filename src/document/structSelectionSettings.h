#pragma once

// Selection and magic-wand options of the selection and shadow panel.
struct structSelectionSettings {
    int Feather = 0;
    unsigned char RestoreSelection = 1;
    unsigned char WandMaxFilter = 1;
    int WandTolerance = 15;
    int WandMode = 0;
    int PasteBlend = 0;      // blend operation index
    int PasteResize = 9;     // resample filter index
};
