#pragma once

// The root of the on-canvas assistants (grid, stencil, marker, mesh) that an action may
// own; the action deletes its assistant with itself.
class TAssistorBasic {
public:
    TAssistorBasic() = default;
    virtual ~TAssistorBasic();
    TAssistorBasic(const TAssistorBasic&) = delete;
    TAssistorBasic& operator=(const TAssistorBasic&) = delete;
};
