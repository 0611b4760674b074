#pragma once
// Tells when a page has been painted, for the start figures of the
// benchmarks: OVRA_START_PROBE=1 makes the client print "ovra-start: home
// painted" once the e-tax home's first frame is on the screen, and end
// there with OVRA_START_PROBE=quit.
#include <functional>

class QWidget;
class TShellMainWindow;

namespace TambShell {
// Calls ADone once the page of the first web view in AWidget has loaded and
// a frame of it has been produced; never when there is no page or the
// widget goes first.
void WhenPainted(QWidget* AWidget, std::function<void()> ADone);
// Installs the probe above when the environment asks for it.
void InstallStartProbe(TShellMainWindow& AWindow);
} // namespace TambShell
