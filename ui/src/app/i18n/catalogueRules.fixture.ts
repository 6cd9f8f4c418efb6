// What every catalogue must hold: the key list by area, the keys added for the screens' accessible names
// and joins, the placeholders a screen passes, the texts shared by all languages, the texts a language
// rightly writes as English does, and the keys that name the product.

export const keysByArea: Record<string, string[]> = {
  dev: [
    'saved', 'save', 'saving', 'reading', 'unsaved', 'savedToast', 'connected', 'notConnected', 'connectedTo',
    'notConnectedCaps', 'connect', 'connecting', 'disconnect', 'scan', 'scanning', 'selectDevice',
    'devicesFound', 'pickPort', 'restoreTitle', 'restore', 'restoredToast', 'connectedDevices', 'noPorts',
    'portsUnrecognised', 'identifiedHint', 'groupQuorvel', 'groupAdopted', 'groupOther', 'staleOne',
    'staleMany', 'firmware', 'memory', 'healthy', 'needsAttention',
  ],
  drive: [
    'nowPlaying', 'noGame', 'noGameHelp', 'thisSession', 'shifts', 'pulls', 'sessions', 'gearUse',
    'gearUseEmpty', 'favourite', 'gamesTitle', 'gamesHelp', 'noneYet', 'otherGames', 'gameLine', 'suggested',
    'profileKeep', 'profileNormal', 'profileSequential', 'privacy', 'makeDefault', 'isDefault', 'rightNow',
    'connectToSave', 'setupShifter', 'setupHandbrake', 'handbrakeKeep', 'sameAsGame', 'carSettings',
    'carSettingsHelp', 'carName', 'addCar', 'removeCar', 'settingsFor', 'whichCar', 'noCar', 'pickCarHelp',
    'gameLineOne', 'busiest', 'onTrackFigure', 'gearNow', 'searchGames', 'noMatch', 'sessionShifts',
    'lastSession', 'stateDriving', 'stateMenus', 'last7', 'vsPrevious', 'timeInGame', 'onTrackTotal',
    'sessionsSub', 'pullsSub', 'activity', 'activityEmpty', 'streak', 'recent', 'recentEmpty', 'lastPlayed',
    'autostartHint', 'autostartOn', 'reset', 'resetConfirm', 'car', 'track', 'waitingTrack', 'mostDriven',
    'cars', 'tracks', 'mostDrivenEmpty', 'sharedMemoryHint',
  ],
  hb: [
    'curveOverride', 'name', 'connectPrompt', 'calibrationTitle', 'calibrationHelp', 'calibrate', 'finish',
    'cancel', 'pullHint', 'rest', 'full', 'useCurrent', 'fieldsHelp', 'shortSpan', 'raw', 'travel',
    'feelTitle', 'feelHelp', 'deadStart', 'deadEnd', 'smoothing', 'smoothingOff', 'smoothingValue',
    'smoothingHelp', 'invert', 'invertHelp', 'restoreHelp', 'restoreConfirm', 'buttonTitle', 'buttonHelp',
    'sendButton', 'sendButtonHelp', 'engageAt', 'engageMarker', 'curveTitle', 'curveHelp', 'presetLinear',
    'presetProgressive', 'presetAggressive', 'presetCustom', 'axisIn', 'axisOut', 'pointsTitle', 'pointsHelp',
    'resetLinear',
  ],
  home: [
    'drivingWeek', 'drivingEmpty', 'overline', 'title', 'subtitle', 'scan', 'scanning', 'kindShifter',
    'kindHandbrake', 'demoDevice', 'shifterTagline', 'handbrakeTagline', 'tune', 'connectConfigure', 'explore',
    'connection', 'firmware', 'serial', 'notReported', 'monitor', 'simulated', 'live', 'offline',
    'gearEngaged', 'awaiting', 'demoHint', 'reading', 'connectToSee', 'modeHelp', 'configuration',
    'unsavedEdits', 'loaded', 'notLoaded', 'allSettings', 'lineup', 'ecosystem', 'shifters', 'handbrakes',
    'demoConnected', 'readyToConnect', 'nextDevice', 'nextDeviceHelp',
  ],
  diag: [
    'title', 'help', 'copy', 'copied', 'failed', 'show',
  ],
  sup: [
    'eyebrow', 'title', 'search', 'empty',
  ],
  guide: [
    'connectTitle', 'connectText', 'modesTitle', 'modesText', 'handbrakeTitle', 'handbrakeText',
    'firmwareTitle', 'firmwareText', 'twoGearsTitle', 'twoGearsText',
  ],
  sh: [
    'gearLock', 'gearLockHelp', 'name', 'modeLabel', 'normal', 'normalShort', 'sequential', 'modeHelpButton',
    'modeHelpNoButton', 'mode', 'startupTitle', 'startupHelp', 'startIn', 'restoreHelp', 'restoreConfirm',
    'live', 'shiftUp', 'shiftDown', 'gear', 'neutral', 'liveConnected', 'liveDisconnected', 'outGear',
    'outPlain', 'outOnlyIn', 'buttonsTitle', 'noButtons', 'buttonN', 'toggleHelp', 'ignoredHelp', 'outputHelp',
    'action', 'light', 'roleHold', 'roleLatch', 'roleToggle', 'roleNone', 'lightOff', 'lightFollow', 'lightOn',
    'litSequential', 'litLatched', 'litHeld', 'litAlways', 'litNever',
  ],
  fw: [
    'title', 'available', 'update', 'current', 'service', 'preparing', 'writing', 'restarting', 'done',
    'failed', 'retryHelp',
  ],
  tab: [
    'general', 'buttons', 'calibration', 'curve',
  ],
  nav: [
    'garage', 'driving', 'support',
  ],
  title: [
    'garage', 'driving', 'devices', 'support',
  ],
  top: [
    'demo', 'localMode',
  ],
  footer: [
    'ready', 'connected', 'simulated', 'tryDemo', 'exitDemo',
  ],
  update: [
    'title', 'currentVersion', 'check', 'checking', 'upToDate', 'available', 'mandatory', 'ignoredNotice',
    'download', 'skip', 'unskip', 'unavailable', 'failed', 'notes', 'published', 'manualNote', 'dialogTitle',
    'dialogBody', 'later',
  ],
  language: [
    'label', 'help', 'partial',
  ],
  autostart: [
    'title', 'help', 'suggest', 'yes', 'no',
  ],
  analytics: [
    'title', 'help',
  ],
};

// Keys beyond the reference list, kept at the end of their set (page texts, then shell texts).
export const addedPageKeys = [
  'home.simulateGear', 'home.simulateNeutral', 'sh.outputs', 'sh.artGear', 'sh.artReverse', 'sh.artNeutral',
  'sh.artLabel', 'sh.artLabelSequential', 'hb.artLabel', 'hb.curveDescription', 'drive.chartValue',
];
export const addedShellKeys = ['nav.primary', 'nav.pageFailed', 'nav.backToGarage', 'nav.windowFailed', 'nav.reload'];

export const placeholdersByKey: Record<string, string[]> = {
  'dev.connectedTo': ['detail'],
  'dev.devicesFound': ['count'],
  'dev.portsUnrecognised': ['count'],
  'dev.staleMany': ['count'],
  'drive.favourite': ['gear'],
  'drive.otherGames': ['count'],
  'drive.gameLine': ['sessions', 'shifts', 'time'],
  'drive.suggested': ['mode'],
  'drive.rightNow': ['setup'],
  'drive.carSettings': ['count'],
  'drive.removeCar': ['car'],
  'drive.settingsFor': ['car'],
  'drive.pickCarHelp': ['game'],
  'drive.gameLineOne': ['shifts', 'time'],
  'drive.busiest': ['day', 'time'],
  'drive.sessionShifts': ['count'],
  'drive.lastSession': ['game', 'time', 'when'],
  'drive.vsPrevious': ['time'],
  'drive.onTrackTotal': ['time'],
  'drive.sessionsSub': ['average', 'longest'],
  'drive.pullsSub': ['count'],
  'drive.streak': ['count'],
  'drive.lastPlayed': ['when'],
  'drive.mostDrivenEmpty': ['games'],
  'hb.curveOverride': ['curve'],
  'hb.fieldsHelp': ['span'],
  'hb.shortSpan': ['span'],
  'hb.raw': ['value'],
  'hb.smoothingValue': ['max', 'value'],
  'hb.engageMarker': ['value'],
  'home.drivingWeek': ['time'],
  'sh.modeHelpButton': ['button'],
  'sh.gear': ['gear'],
  'sh.outGear': ['gear', 'output'],
  'sh.outPlain': ['output'],
  'sh.outOnlyIn': ['mode', 'output'],
  'sh.buttonN': ['n'],
  'sh.outputHelp': ['output'],
  'fw.available': ['version'],
  'fw.update': ['version'],
  'fw.current': ['version'],
  'fw.service': ['version'],
  'fw.writing': ['percent'],
  'fw.done': ['version'],
  'fw.failed': ['error'],
  'footer.connected': ['port'],
  'update.available': ['version'],
  'update.mandatory': ['version'],
  'update.ignoredNotice': ['version'],
  'update.download': ['version'],
  'update.failed': ['reason'],
  'update.published': ['date'],
  'update.dialogTitle': ['version'],
  'update.dialogBody': ['current'],
  'home.simulateGear': ['gear'],
  'sh.artGear': ['gear'],
  'sh.artLabel': ['gear', 'name'],
  'sh.artLabelSequential': ['gear', 'name'],
  'hb.curveDescription': ['curve', 'points'],
  'drive.chartValue': ['label', 'value'],
};

export const sameInEveryLanguage = [
  'dev.firmware', 'drive.profileNormal', 'drive.profileSequential', 'tab.curve', 'sh.normal', 'sh.normalShort',
  'sh.sequential', 'hb.name', 'hb.smoothing', 'hb.curveTitle', 'hb.presetLinear', 'hb.presetProgressive',
  'hb.presetAggressive', 'hb.presetCustom', 'home.kindShifter', 'home.firmware',
];

// Texts other than the sixteen that a language rightly writes exactly as English does. Any other text equal
// to English is a translation that was missed.
export const cognates: Record<string, string[]> = {
  es: ['tab.general', 'sh.artLabel', 'hb.curveDescription', 'drive.chartValue'],
  fr: ['drive.sessions', 'home.configuration', 'sh.mode', 'sh.artLabel'],
  zh: [],
  id: ['drive.setupShifter', 'sh.mode', 'sh.artLabel', 'hb.curveDescription', 'drive.chartValue'],
};

export const namingTheProduct = [
  'dev.devicesFound', 'dev.portsUnrecognised', 'dev.groupQuorvel', 'dev.staleOne', 'dev.staleMany',
  'drive.privacy', 'drive.autostartHint', 'diag.help', 'diag.copied', 'guide.connectText',
  'guide.firmwareText', 'guide.twoGearsText', 'fw.service', 'sh.name', 'hb.name', 'hb.connectPrompt',
  'home.subtitle', 'home.nextDeviceHelp', 'autostart.suggest', 'analytics.help',
];
