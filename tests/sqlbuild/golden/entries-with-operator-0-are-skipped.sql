SELECT 
  a.x
FROM 
  t a