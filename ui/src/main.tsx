import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import './device/firmwareImages';
import { App } from './screens/frame/App';
import { followFocusSource } from './screens/common/focusSource';

followFocusSource();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
