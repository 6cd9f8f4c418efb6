// Which device buttons the rail shows, and how each reads: one per classified port of the maker or a claim.
import { modelByCode, type DeviceFamily } from '../../device/deviceModels';
import type { ClassifiedPort } from '../../device/portClassification';
import type { DeviceIdentity } from '../../device/deviceModels';

export interface RailDeviceInput {
  devices: readonly ClassifiedPort[];
  modelOf(port: ClassifiedPort): string | null;
  shifter: { connected: boolean; selectedPort: string };
  handbrake: { connected: boolean; port: string | null; identity: DeviceIdentity | null };
  shifterName: string;
}

export interface RailDevice {
  key: string;
  family: DeviceFamily;
  label: string;
  online: boolean;
}

export function railDevices({ devices, modelOf, shifter, handbrake, shifterName }: RailDeviceInput): RailDevice[] {
  return devices
    .filter((device) => device.kind !== 'unknown')
    .map((device) => {
      const portName = device.port.portName;
      const model = modelByCode(modelOf(device));
      const heldByHandbrake = handbrake.port === portName;
      if (heldByHandbrake || model?.family === 'handbrake') {
        const label = heldByHandbrake
          ? (handbrake.identity?.model?.name ?? model?.name ?? device.label)
          : (model?.name ?? device.label);
        return {
          key: device.fingerprint + portName,
          family: 'handbrake' as const,
          label,
          online: handbrake.connected && heldByHandbrake,
        };
      }
      const here = shifter.connected && shifter.selectedPort === portName;
      return {
        key: device.fingerprint + portName,
        family: 'shifter' as const,
        label: here ? shifterName : (model?.name ?? device.label),
        online: here,
      };
    });
}
