#pragma once

// Convolution form.
struct structConvolveSettings {
    int Mode = 0;
    int Border = 0;
    unsigned char Blue = 1;
    unsigned char Green = 1;
    unsigned char Red = 1;
    unsigned char CodeValid = 0;   // the kernel code parsed
};
