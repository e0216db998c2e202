#pragma once
// The host side of the scripting engine's callbacks. For now it holds the flag that
// tells the script panel whether the parameters handed to a run were accepted.
class TVeskHelper {
public:
    TVeskHelper() = delete;

    // Set before every run; a parameter request the host cannot answer clears it.
    static bool luaParamsOK;
};
