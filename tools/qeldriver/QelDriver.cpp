// The developer library of the developer-probe tests: the client loads "QelDriver.dll" from
// its folder and asks its export for a version. Built once per version the tests need, and
// once without the export.
#ifdef QEL_DRIVER_VERSION
extern "C" __attribute__((visibility("default"))) const char* GetQelDriverVerInfo() { return QEL_DRIVER_VERSION; }
#else
extern "C" __attribute__((visibility("default"))) const char* GetOtherDriverInfo() { return "5.2.6.8"; }
#endif
