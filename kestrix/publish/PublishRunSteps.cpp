// The publishing run's steps: their names, what they mean for the run's
// guards, and which step may follow which.
#include "PublishRun.h"

Q_LOGGING_CATEGORY(lcPublishRun, "kestrix.publish.run", QtWarningMsg)

using Step = PublishRun::Step;

const char *PublishRun::stepName(Step step)
{
    switch (step) {
    case Step::Idle: return "Idle";
    case Step::Connecting: return "Connecting";
    case Step::Greeting: return "Greeting";
    case Step::LoggingOn: return "LoggingOn";
    case Step::LoggedOn: return "LoggedOn";
    case Step::Failed: return "Failed";
    case Step::Pausing: return "Pausing";
    case Step::Uploading: return "Uploading";
    case Step::Uploaded: return "Uploaded";
    case Step::PutRefused: return "PutRefused";
    case Step::Finishing: return "Finishing";
    case Step::Closing: return "Closing";
    case Step::Stopped: return "Stopped";
    case Step::StoppedFinishing: return "StoppedFinishing";
    case Step::StoppedClosing: return "StoppedClosing";
    }
    return "?";
}

namespace {

// The steps during which nothing else may start: the component has been
// told something and its answer is not in yet.
bool isStarting(Step step)
{
    return step == Step::Connecting || step == Step::Greeting || step == Step::Pausing || step == Step::Uploading
        || step == Step::PutRefused;
}

bool isStopped(Step step)
{
    return step == Step::PutRefused || step == Step::Stopped || step == Step::StoppedFinishing
        || step == Step::StoppedClosing;
}

} // namespace

bool PublishRun::RunStarting() const
{
    return isStarting(m_step);
}

bool PublishRun::StopRequested() const
{
    return isStopped(m_step);
}

bool PublishRun::isAllowed(Step from, Step to)
{
    switch (to) {
    case Step::Idle:
        return true; // an attempt settled, a connect that failed, the start
    case Step::Stopped:
        return true; // a time-out, an abort or the exit may come at any time
    case Step::Connecting:
        return !isStarting(from);
    case Step::Greeting:
        return from == Step::Connecting;
    case Step::LoggingOn:
        return from == Step::Greeting;
    case Step::LoggedOn:
        return from == Step::LoggingOn;
    case Step::Failed:
        return from == Step::LoggingOn || from == Step::LoggedOn;
    case Step::Pausing:
        return from == Step::LoggedOn;
    case Step::Uploading:
        return from == Step::Pausing;
    case Step::Uploaded:
        // The end of a transfer also counts when it comes after a stop.
        return from == Step::Uploading || from == Step::Stopped;
    case Step::PutRefused:
        return from == Step::Uploading;
    case Step::Finishing:
        return !isStarting(from) && !isStopped(from);
    case Step::Closing:
        return from == Step::Finishing;
    case Step::StoppedFinishing:
        return from == Step::Finishing || from == Step::Stopped || from == Step::StoppedClosing;
    case Step::StoppedClosing:
        return from == Step::Closing || from == Step::StoppedFinishing;
    }
    return false;
}

Step PublishRun::stoppedFrom(Step step)
{
    switch (step) {
    case Step::Finishing:
    case Step::StoppedFinishing:
        return Step::StoppedFinishing;
    case Step::Closing:
    case Step::StoppedClosing:
        return Step::StoppedClosing;
    default:
        return Step::Stopped;
    }
}
