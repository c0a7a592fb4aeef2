import { createRoot } from 'react-dom/client';
import { SettingsPage } from './SettingsPage';
import './settings.css';

createRoot(document.getElementById('root')!).render(<SettingsPage />);
