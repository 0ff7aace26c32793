// Registration of this layer's streamable classes with the object factory of core.
#pragma once

// Makes the object factory build every streamable class of this layer (and, first, those of the entities
// library). Call once at start-up, before other threads use the factories; later calls do nothing.
void RegisterApplicationConnectionClasses();
