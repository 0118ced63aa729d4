#include "StepTimeout.h"

#include "LeadingNumber.h"
#include "MainWindowModel.h"

#include <algorithm>

int stepTimeout(MainWindowModel &model, bool online)
{
    const Control box = online ? Control::LogonTimeout : Control::LogoffTimeout;
    const auto whole = wholeNumber<qint32>(model.text(box));
    // A number beyond a 32-bit integer gives a fixed value per direction.
    const int seconds = whole ? std::clamp(*whole, 10, 65) : (online ? 60 : 30);
    model.setText(box, QString::number(seconds));
    return seconds;
}
