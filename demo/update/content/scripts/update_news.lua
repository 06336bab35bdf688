-- The news board as the update server publishes it: this copy reaches the game through the
-- patch store, so the game shows it only once the update has merged it.
return {
  source = "patch",
  text = "The harbour is open again: ships sail east at dawn (published with the update).",
}
