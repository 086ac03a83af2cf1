/** The application's version ("0.1.0"), put in by the bundler from CMakeLists.txt's project(). */
declare const __QUARN_VERSION__: string;
