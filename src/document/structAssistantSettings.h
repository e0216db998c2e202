#pragma once

// Assistant panel: which assistant is shown and how it applies.
struct structAssistantSettings {
    int AssistantKind = 0;   // 0 mask, 1 contour, 2 stencil, 3 sidekick
    int ContourMode = 0;
    unsigned char MaskBlendOnly = 0;
    int SidekickBlend = 0;   // blend operation index
    int SidekickBlendValue = 128;
};
