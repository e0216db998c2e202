#pragma once

// Image-processing panel.
struct structImageProcSettings {
    int ProcMode = 0;
};
