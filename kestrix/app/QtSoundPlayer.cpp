#include "QtSoundPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

QtSoundPlayer::QtSoundPlayer()
    : m_effect(std::make_unique<QSoundEffect>())
{
}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(const QString &wavPath)
{
    // A file that is not there gives silence, not a warning from the decoder.
    const QFileInfo file(wavPath);
    if (!file.isFile() || !file.isReadable()) {
        m_effect->stop();
        m_effect->setSource(QUrl());
        return;
    }
    const QUrl source = QUrl::fromLocalFile(file.absoluteFilePath());
    if (m_effect->source() != source)
        m_effect->setSource(source); // loads in the background; play() waits for it
    m_effect->play();
}

QString QtSoundPlayer::currentFile() const
{
    return m_effect->source().toLocalFile();
}
