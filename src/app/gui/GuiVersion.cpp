// The version text the window shows.
const char* CorvaneGuiVersion() { return CORVANE_VERSION; }
