// The GUI layer's place in the application: installGuiLayer() adds the GUI script group to
// every script state (the engine's controls, then this layer's classes) and lets controls
// apply their styles through the StyleManager; releaseGuiLayer() destroys the layer's
// singletons at application tear-down (radio groups, factories, properties, styles).
// Main thread only; installing twice is harmless.
#pragma once

namespace gui {

void installGuiLayer();
void releaseGuiLayer();

}  // namespace gui
