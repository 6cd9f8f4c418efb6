// The device page's rules that read the controllers: the save button and the two connection bars' lists.
import { modelByCode } from '../../device/deviceModels';
import type { ClassifiedPort } from '../../device/portClassification';

export interface SaveState {
  connected: boolean;
  configReady: boolean;
  dirty: boolean;
  saving: boolean;
  reading: boolean;
}

export type SaveLabel = 'dev.reading' | 'dev.saving' | 'dev.save' | 'dev.saved';

export function saveButton(state: SaveState): { label: SaveLabel; enabled: boolean; unsaved: boolean } {
  const label: SaveLabel = state.reading
    ? 'dev.reading'
    : state.saving
      ? 'dev.saving'
      : state.dirty || !state.connected
        ? 'dev.save'
        : 'dev.saved';
  return {
    label,
    enabled: state.connected && state.configReady && state.dirty && !state.saving && !state.reading,
    unsaved: state.dirty && !state.saving,
  };
}

type ModelOf = (port: ClassifiedPort) => string | null;

const familyOf = (port: ClassifiedPort, modelOf: ModelOf) => modelByCode(modelOf(port))?.family ?? null;

/** A port's name: its model's, else its display label. */
export function portDisplayName(port: ClassifiedPort, modelOf: ModelOf): string {
  return modelByCode(modelOf(port))?.name ?? port.label;
}

export function shifterPorts(devices: readonly ClassifiedPort[], modelOf: ModelOf): ClassifiedPort[] {
  return devices.filter((port) => familyOf(port, modelOf) !== 'handbrake');
}

export function handbrakePorts(
  devices: readonly ClassifiedPort[],
  modelOf: ModelOf,
  shifter: { connected: boolean; selectedPort: string },
): ClassifiedPort[] {
  return devices.filter(
    (port) =>
      port.kind !== 'unknown' &&
      familyOf(port, modelOf) !== 'shifter' &&
      !(shifter.connected && port.port.portName === shifter.selectedPort),
  );
}

/** The shifter list's entry text: name, the unit serial's first 8 characters, and the port. */
export function shifterEntryText(port: ClassifiedPort, modelOf: ModelOf): string {
  const name = portDisplayName(port, modelOf);
  const portName = port.port.portName;
  return port.unitSerial ? `${name} · ${port.unitSerial.slice(0, 8)}… (${portName})` : `${name} (${portName})`;
}
