#pragma once

// Asked when the window is to close while the list differs from what was
// last loaded or saved: whether to save it first. Tests answer for the user.
class ISavePrompt
{
public:
    enum class Answer {
        Save,
        Discard,
        Cancel,
    };

    virtual ~ISavePrompt() = default;
    virtual Answer askToSave() = 0;
};
