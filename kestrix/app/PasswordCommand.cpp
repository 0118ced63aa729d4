#include "PasswordCommand.h"

#include "InstanceLock.h"
#include "SecretServiceKeeper.h"

#include "common/ByteText.h"

#include "config/ConfigFile.h"
#include "core/TextBuffer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

const QString LineEnd = QStringLiteral("\r\n");

void say(const QString &text)
{
    std::fprintf(stderr, "kestrix: %s\n", text.toLocal8Bit().constData());
}

// The terminal's settings while echo is off, for the handler to put back
// when a signal ends the prompt.
struct termios savedTerminal;
volatile std::sig_atomic_t echoOff = 0;

void restoreEchoAndDie(int signalNumber)
{
    if (echoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// One line from standard input, without its line end; nothing at the end
// of the input before any byte.
std::optional<QByteArray> readLine()
{
    QByteArray line;
    bool any = false;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QByteArray> promptWithoutEcho(const QString &prompt)
{
    std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
    std::fflush(stderr);
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return std::nullopt;
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        std::signal(s, restoreEchoAndDie);
    echoOff = 1;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    auto line = readLine();
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoOff = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
        std::signal(s, SIG_DFL);
    return line;
}

// From a terminal the password is asked for twice, so that a typing error
// that nobody could see is caught.
std::optional<QByteArray> readPassword(const QString &what, bool &mismatch)
{
    mismatch = false;
    if (!::isatty(STDIN_FILENO))
        return readLine();
    const auto first = promptWithoutEcho(QStringLiteral("Password for %1: ").arg(what));
    if (!first)
        return std::nullopt;
    const auto again = promptWithoutEcho(QStringLiteral("Again: "));
    if (!again || *again != *first) {
        mismatch = true;
        return std::nullopt;
    }
    return first;
}

QString slotName(const QString &key)
{
    const QString n = key.right(1);
    if (key.startsWith(QLatin1String("POP")))
        return QStringLiteral("mailbox %1").arg(n);
    if (key.startsWith(QLatin1String("DNS")))
        return QStringLiteral("DNS name %1").arg(n);
    return QStringLiteral("link %1").arg(n);
}

} // namespace

std::optional<QString> PasswordCommand::keyForSlot(const QString &slot)
{
    static const QRegularExpression form(QStringLiteral("^(link|mailbox|dns)([1-5])$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(slot);
    if (!match.hasMatch())
        return std::nullopt;
    const QString kind = match.captured(1).toLower();
    const QString stem = kind == QLatin1String("mailbox") ? QStringLiteral("POPPassword")
                         : kind == QLatin1String("dns")   ? QStringLiteral("DNSPassword")
                                                          : QStringLiteral("Password");
    return stem + match.captured(2);
}

QString PasswordCommand::storedForm(const QByteArray &password, const QByteArray &scramblingKey)
{
    if (password.isEmpty())
        return {};
    return ConfigFile::HexEncode(ConfigFile::ScrambleText(password, scramblingKey));
}

void PasswordCommand::setValue(TextBuffer &text, const QString &key, const QString &value)
{
    // The span ConfigFile::LookupKey reads: from the first whole-word
    // occurrence of the key, past the next "=", up to the next ";" or the
    // end of the text.
    const qsizetype at = text.findWord(key);
    if (at < 0) {
        const QString &t = text.text();
        const bool lineOpen = !t.isEmpty() && !t.endsWith(QLatin1Char('\n'));
        text.setText(t + (lineOpen ? LineEnd : QString()) + key + QLatin1Char('=') + value + QLatin1Char(';') + LineEnd);
        return;
    }
    const qsizetype equals = text.findChar(QLatin1Char('='), at);
    if (equals < 0) {
        text.replace(at + key.size(), 0, QLatin1Char('=') + value + QLatin1Char(';'));
        return;
    }
    const qsizetype start = equals + 1;
    const qsizetype end = text.findChar(QLatin1Char(';'), start);
    if (end < 0)
        text.replace(start, text.text().size() - start, value + QLatin1Char(';'));
    else
        text.replace(start, end - start, value);
}

int PasswordCommand::run(const QString &slot, const QString &directory)
{
    const auto key = keyForSlot(slot);
    if (!key) {
        say(QStringLiteral("--set-password takes link1 to link5, mailbox1 to mailbox5 or dns1 to dns5, not \"%1\"")
                .arg(slot));
        return 1;
    }
    const QString path = QDir(directory).filePath(ConfigFile::FileName);
    const QString shownPath = QDir::toNativeSeparators(path);

    // A Kestrix running here would write its own settings over the file at
    // its exit, so the password is set only while none runs.
    InstanceLock lock(directory);
    switch (lock.tryLock()) {
    case InstanceLock::Result::Locked:
        break;
    case InstanceLock::Result::HeldByAnother:
        say(QStringLiteral("Kestrix is running in %1 (process %2); stop it first, or its exit would write over "
                           "the password")
                .arg(QDir::toNativeSeparators(directory))
                .arg(lock.holderPid()));
        return 2;
    case InstanceLock::Result::Failed:
        say(QStringLiteral("cannot lock %1: %2").arg(QDir::toNativeSeparators(directory), lock.errorText()));
        return 2;
    }

    TextBuffer text;
    if (QFileInfo::exists(path)) {
        if (!text.loadFile(path)) {
            say(QStringLiteral("cannot read %1").arg(shownPath));
            return 2;
        }
    } else {
        text.setText(QStringLiteral("[Kestrix]") + LineEnd);
    }

    bool mismatch = false;
    const auto password = readPassword(QStringLiteral("%1 (%2 in %3)").arg(slotName(*key), *key, shownPath), mismatch);
    if (!password) {
        say(mismatch ? QStringLiteral("the two passwords differ; nothing was changed")
                     : QStringLiteral("no password given; nothing was changed"));
        return 2;
    }

    // With a keyring on the session bus the password goes there, and the
    // file keeps an empty field and where it is.
    bool inKeyring = false;
    if (!password->isEmpty() && SecretServiceKeeper::serviceOnTheBus()) {
        const QString error = SecretServiceKeeper(directory).storeNow(slot.toLower(), ByteText::decode(*password));
        if (error.isEmpty())
            inKeyring = true;
        else
            say(QStringLiteral("the keyring did not take the password (%1); it goes to %2").arg(error, shownPath));
    }
    const QString storeKey = key->startsWith(QLatin1String("POP")) ? QStringLiteral("POPPasswordStore") + key->right(1)
                                                                    : QStringLiteral("PasswordStore") + key->right(1);
    if (inKeyring) {
        setValue(text, *key, QString());
        setValue(text, storeKey, TrackerSettings::keyring());
    } else {
        setValue(text, *key, storedForm(*password, ConfigFile::scramblingKey()));
        // A password of the file now: a marker left would empty it at the
        // next save.
        if (text.findWord(storeKey) >= 0)
            setValue(text, storeKey, QString());
    }
    if (!text.saveFile(path, TextBuffer::OwnerOnly)) {
        say(QStringLiteral("cannot write %1").arg(shownPath));
        return 2;
    }
    if (inKeyring) {
        say(QStringLiteral("the password of %1 is set in the keyring (%2 in %3 says so)").arg(slotName(*key), storeKey,
                                                                                            shownPath));
        return 0;
    }
    say(password->isEmpty() ? QStringLiteral("%1 has no password now (%2 in %3)").arg(slotName(*key), *key, shownPath)
                            : QStringLiteral("the password of %1 is set (%2 in %3)").arg(slotName(*key), *key, shownPath));
    return 0;
}
