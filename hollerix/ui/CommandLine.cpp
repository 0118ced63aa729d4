#include "CommandLine.h"

std::optional<QString> CommandLine::listPath(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    return arguments.mid(1).join(QLatin1Char(' '));
}
