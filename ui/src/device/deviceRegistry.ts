import { useMemo, useState } from 'react';
import type { SerialDevice } from '../bridge';
import { classifyPorts, loadClaims, type ClassifiedPort } from './portClassification';

export interface DeviceRegistryResult {
  devices: ClassifiedPort[];
}

/** Hook: the shifter controller's port list, classified; claims are read once per run. */
export function DeviceRegistry(ports: readonly SerialDevice[]): DeviceRegistryResult {
  const [claims] = useState(() => loadClaims());
  const devices = useMemo(() => classifyPorts(ports, claims), [ports, claims]);
  return useMemo(() => ({ devices }), [devices]);
}
