SELECT 
  a.x
FROM 
  
ORDER BY 
  a.x ASC 