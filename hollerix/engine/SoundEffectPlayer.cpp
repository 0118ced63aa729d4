#include "SoundEffectPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

SoundEffectPlayer::SoundEffectPlayer(std::function<void()> defaultSound, QObject *parent)
    : QObject(parent)
    , m_defaultSound(std::move(defaultSound))
{
}

SoundEffectPlayer::~SoundEffectPlayer() = default;

void SoundEffectPlayer::play(const QString &path)
{
    // A new sound replaces the one still playing.
    m_effect.reset();
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        if (m_defaultSound)
            m_defaultSound();
        return;
    }
    m_effect = std::make_unique<QSoundEffect>();
    QSoundEffect *effect = m_effect.get();
    connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
        if (effect->status() == QSoundEffect::Ready)
            effect->play();
        else if (effect->status() == QSoundEffect::Error && m_defaultSound)
            m_defaultSound();
    });
    effect->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
}
