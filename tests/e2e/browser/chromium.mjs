// How every browser test and benchmark launches Debian's Chromium: never a downloaded browser,
// nothing sent off the machine, nothing that varies from run to run.

/** @type {{ executablePath: string, args: string[] }} */
export const CHROMIUM_LAUNCH = {
  executablePath: '/usr/bin/chromium',
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-quic',
  ],
};
