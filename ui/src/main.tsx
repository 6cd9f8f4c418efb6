import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import './device/firmwareImages';
import { App } from './screens/frame/App';
import { followFocusSource } from './screens/common/focusSource';
import { revealFocusedFields } from './screens/common/revealField';

followFocusSource();
revealFocusedFields();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
