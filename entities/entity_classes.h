// Registration of this library's classes with the object and entity factories of core.
#pragma once

// Makes the factories build every streamable class of the entities library. Call once at start-up, before
// other threads use the factories (the module's entry points, the tools and the tests do); later calls
// do nothing.
void RegisterEntityClasses();
